\ one binary per branch: [0, 1] with y = 0, [1, 2] with y = 1
Minimize
 obj: x + y
Subject To
 c1: y >= 0.5
 one: b1 + b2 = 1
 xs: x - x1 - x2 = 0
 ys: y - b2 = 0
 l1: x1 - b1 <= 0
 l2: x2 - b2 >= 0
 m2: x2 - 2 b2 <= 0
Bounds
 x <= 2
 -10 <= y <= 10
Binaries
 b1 b2
End
