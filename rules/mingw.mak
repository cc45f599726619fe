# Built-in rules of VANTO for Windows with the MinGW toolchain (gcc).
#
# VANTO reads this file, under the name default.mak, before the makefile:
# from the current folder, or else from the first folder along PATH that
# holds one. The installed copy sits beside vanto.exe, so it is found
# whenever the program itself is found along PATH. Option -r skips it.
#
# The macros and rules are those of the POSIX rules with the names of the
# MinGW programs. Commands run through the command processor (COMSPEC) when
# they need it, so the rules use no POSIX shell tools: the parser generator
# writes its output file itself, and RM is the command processor's del.

# Programs. These assignments replace a value from the environment; use
# NAME=value on the command line, or option -e, to choose another program.
CC = gcc
CXX = g++
AS = as
AR = ar
ARFLAGS = rv
YACC = bison -y
LEX = flex
RM = del /q

# Flags: CFLAGS (C compiler), CXXFLAGS (C++ compiler), CPPFLAGS
# (preprocessor, for both), ASFLAGS (assembler), LDFLAGS and LDLIBS (linker),
# YFLAGS (parser generator), LFLAGS (scanner generator). They are left
# unassigned here, so each starts with the value of the environment variable
# of the same name, or empty; a makefile assigns them or appends to them.

# The command forms of the rules, for makefiles' own rules too.
OUTPUT_OPTION = -o $@
COMPILE.c = $(CC) $(CFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c
COMPILE.cc = $(CXX) $(CXXFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c
COMPILE.cpp = $(COMPILE.cc)
COMPILE.s = $(AS) $(ASFLAGS) $(TARGET_MACH)
COMPILE.S = $(CC) $(ASFLAGS) $(CPPFLAGS) $(TARGET_MACH) -c
YACC.y = $(YACC) $(YFLAGS)
LEX.l = $(LEX) $(LFLAGS) -t
LINK.o = $(CC) $(LDFLAGS) $(TARGET_ARCH)
LINK.c = $(CC) $(CFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)
LINK.cc = $(CXX) $(CXXFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)

# The suffixes in the order they are tried: an object file comes from C
# before C++ before assembler; a C source from yacc before lex. File names
# are not case-sensitive here, so there is no separate .S.
.SUFFIXES: .o .c .cc .cpp .cxx .s .y .l

# C and C++: x.o from x.c, x.cc, x.cpp or x.cxx.
.c.o:
	$(COMPILE.c) $(OUTPUT_OPTION) $<
.cc.o:
	$(COMPILE.cc) $(OUTPUT_OPTION) $<
.cpp.o:
	$(COMPILE.cpp) $(OUTPUT_OPTION) $<
.cxx.o:
	$(COMPILE.cc) $(OUTPUT_OPTION) $<

# Assembler.
.s.o:
	$(COMPILE.s) -o $@ $<

# Parser and scanner generators: x.c from x.y or x.l (and from there x.o).
.y.c:
	$(YACC.y) -o $@ $<
.l.c:
	$(LEX.l) $< > $@

# A program is linked by the makefile's own rule, for example
#   prog.exe: prog.o util.o
#           $(LINK.o) -o $@ prog.o util.o $(LDLIBS)
