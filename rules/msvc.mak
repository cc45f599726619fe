# Built-in rules of VANTO for Windows with the Microsoft compiler (cl).
#
# VANTO reads this file, under the name default.mak, before the makefile:
# from the current folder, or else from the first folder along PATH that
# holds one. The installed copy sits beside vanto.exe, so it is found
# whenever the program itself is found along PATH. Option -r skips it.
# Run VANTO from a developer command prompt, where cl, link and lib are on
# PATH.
#
# The macros and rules have the structure of the POSIX rules, with the
# Microsoft tools, object files .obj and programs .exe. Commands run through
# the command processor (COMSPEC) when they need it, so the rules use no
# POSIX shell tools.

# Programs. These assignments replace a value from the environment; use
# NAME=value on the command line, or option -e, to choose another program.
# The linker's macro is LD, not LINK: link itself reads options from an
# environment variable LINK, and a macro of that name would overwrite it.
CC = cl
CXX = cl
AS = ml
LD = link
AR = lib
ARFLAGS = /nologo
YACC = bison -y
LEX = flex
RM = del /q

# Flags: CFLAGS (C compiler), CXXFLAGS (C++ compiler), CPPFLAGS
# (preprocessor, for both: /I and /D), ASFLAGS (assembler), LDFLAGS and
# LDLIBS (linker), YFLAGS (parser generator), LFLAGS (scanner generator).
# They are left unassigned here, so each starts with the value of the
# environment variable of the same name, or empty; a makefile assigns them
# or appends to them (CFLAGS += /W3).

# The command forms of the rules, for makefiles' own rules too. The object
# file is named after the target, so that sub\x.obj is made in sub.
OUTPUT_OPTION = /Fo$@
COMPILE.c = $(CC) $(CFLAGS) $(CPPFLAGS) /c
COMPILE.cc = $(CXX) $(CXXFLAGS) $(CPPFLAGS) /c
COMPILE.cpp = $(COMPILE.cc)
COMPILE.asm = $(AS) $(ASFLAGS) /c
YACC.y = $(YACC) $(YFLAGS)
LEX.l = $(LEX) $(LFLAGS) -t
LINK.obj = $(LD) $(LDFLAGS)

# The suffixes in the order they are tried: an object file comes from C
# before C++ before assembler; a C source from yacc before lex.
.SUFFIXES: .obj .c .cc .cpp .cxx .asm .y .l

# C and C++: x.obj from x.c, x.cc, x.cpp or x.cxx.
.c.obj:
	$(COMPILE.c) $(OUTPUT_OPTION) $<
.cc.obj:
	$(COMPILE.cc) $(OUTPUT_OPTION) $<
.cpp.obj:
	$(COMPILE.cpp) $(OUTPUT_OPTION) $<
.cxx.obj:
	$(COMPILE.cc) $(OUTPUT_OPTION) $<

# Assembler.
.asm.obj:
	$(COMPILE.asm) $(OUTPUT_OPTION) $<

# Parser and scanner generators: x.c from x.y or x.l (and from there x.obj).
.y.c:
	$(YACC.y) -o $@ $<
.l.c:
	$(LEX.l) $< > $@

# A program is linked, and a library made, by the makefile's own rules:
#   prog.exe: prog.obj util.obj
#           $(LINK.obj) /out:$@ prog.obj util.obj $(LDLIBS)
#   util.lib: util.obj
#           $(AR) $(ARFLAGS) /out:$@ util.obj
