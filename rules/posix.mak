# Built-in rules of VANTO for POSIX systems.
#
# VANTO reads this file, under the name default.mak, before the makefile:
# from the current folder, or else from the first folder along PATH that
# holds one. The installed copy sits beside the program, so it is found
# whenever the program itself is found along PATH. Option -r skips it.
#
# Every rule prints the same command as the built-in rule of GNU make for
# the same pair of suffixes. A makefile, or a NAME=value word on the command
# line, gives any macro below another value.

# Programs. These assignments replace a value from the environment; use
# NAME=value on the command line, or option -e, to choose another program.
CC = cc
CXX = c++
AS = as
AR = ar
ARFLAGS = rv
YACC = yacc
LEX = lex
RM = rm -f

# Flags: CFLAGS (C compiler), CXXFLAGS (C++ compiler), CPPFLAGS
# (preprocessor, for both), ASFLAGS (assembler), LDFLAGS and LDLIBS (linker),
# YFLAGS (yacc), LFLAGS (lex). They are left unassigned here, so each starts
# with the value of the environment variable of the same name, or empty;
# a makefile assigns them or appends to them (CFLAGS += -Wall).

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
# before C++ before assembler; a C source from yacc before lex.
.SUFFIXES: .o .c .cc .cpp .cxx .s .S .y .l

# C and C++: x.o from x.c, x.cc, x.cpp or x.cxx.
.c.o:
	$(COMPILE.c) $(OUTPUT_OPTION) $<
.cc.o:
	$(COMPILE.cc) $(OUTPUT_OPTION) $<
.cpp.o:
	$(COMPILE.cpp) $(OUTPUT_OPTION) $<
.cxx.o:
	$(COMPILE.cc) $(OUTPUT_OPTION) $<

# Assembler: x.s as it stands, x.S through the C preprocessor.
.s.o:
	$(COMPILE.s) -o $@ $<
.S.o:
	$(COMPILE.S) -o $@ $<

# Parser and scanner generators: x.c from x.y or x.l (and from there x.o).
.y.c:
	$(YACC.y) $<
	mv -f y.tab.c $@
.l.c:
	@$(RM) $@
	$(LEX.l) $< > $@

# A program is linked by the makefile's own rule, for example
#   prog: prog.o util.o
#           $(LINK.o) -o $@ prog.o util.o $(LDLIBS)
