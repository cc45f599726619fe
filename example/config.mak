# Compiler settings, read by Makefile through its include line.
# Override them on the command line, e.g.  ../build/vanto CFLAGS=-O0
CC = cc
CFLAGS = -O2 -Wall
