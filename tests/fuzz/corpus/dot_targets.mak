.SILENT:
.IGNORE:
A = $(B)
B = ${C} $A
C = x\
  continued &
  more
c:\out\x.exe: y.obj
a: b
all: $(A) # comment
	cd sub
	$(MAKE) -f sub.mak
-include nothing.mak
sinclude self.mak
.DEFAULT:
	echo $@ $* $< $? $^
