CC = cc
CFLAGS = -O2 $(EXTRA)
OBJS = main.o util.o
include inc.mak

prog: $(OBJS)
	$(CC) -o $@ $(OBJS)

main.o: main.c util.h
.SUFFIXES: .o .c
.c.o:
	@-+$(CC) $(CFLAGS) -c $< -o $@
L = $(OBJS:.o=.c) $$HOME
L += more
