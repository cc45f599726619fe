# Compiler settings, read by Makefile and libgreet/Makefile through their
# include lines. The rules that use them come with VANTO (default.mak).
# Override them on the command line, e.g.  vanto CFLAGS=-O0
CFLAGS = -O2 -Wall
