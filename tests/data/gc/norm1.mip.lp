\ t_i = |x_i| by a sign binary each (M = 10)
Maximize
 obj: y
Subject To
 c1: x1 + x2 <= 1
 s: y - t1 - t2 = 0
 a1: t1 - x1 >= 0
 a2: t1 + x1 >= 0
 a3: t1 - x1 - 10 b1 <= 0
 a4: t1 + x1 + 10 b1 <= 10
 c5: t2 - x2 >= 0
 c6: t2 + x2 >= 0
 c7: t2 - x2 - 10 b2 <= 0
 c8: t2 + x2 + 10 b2 <= 10
Bounds
 -2 <= x1 <= 1
 -1 <= x2 <= 3
 y <= 100
Binaries
 b1 b2
End
