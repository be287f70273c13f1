Minimize
 obj: y
Subject To
 c1: x1 + x2 + x3 >= 2
 n1: x1 - b1 <= 0
 n2: x2 - b2 <= 0
 n3: x3 - b3 <= 0
 cnt: y - b1 - b2 - b3 = 0
Bounds
 x1 <= 1
 x2 <= 1
 x3 <= 1
 y <= 10
Binaries
 b1 b2 b3
End
