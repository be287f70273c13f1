Optimal - objective value 117.00000000
x_4 1
x_8 1
x_22 1
x_28 1
x_32 1
x_36 1
x_47 1
x_56 1
