Optimal - objective value -22375.75854608
x0 -146
x1 -182
x2 60.456655
x3 200
x4 -170
