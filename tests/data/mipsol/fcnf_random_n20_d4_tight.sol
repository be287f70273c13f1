Optimal - objective value 658.59000000
x_19 4
x_30 2
x_32 2
x_42 3
x_46 2
x_51 2
x_52 1
x_68 2
y_19 1
y_30 1
y_32 1
y_42 1
y_46 1
y_51 1
y_52 1
y_68 1
