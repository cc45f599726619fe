R = $(R)
x: $(R)
