Optimal - objective value -1039.00000000
x_8 1
x_13 1
x_23 1
x_24 1
x_43 1
x_44 1
x_50 1
x_52 1
x_53 1
x_54 1
x_63 1
x_74 1
x_76 1
x_79 1
