\ y = max(x1, x2, 3) with one selector binary per term (M = 20)
Maximize
 obj: y
Subject To
 c1: x1 + x2 <= 8
 l1: y - x1 >= 0
 l2: y - x2 >= 0
 l3: y >= 3
 u1: y - x1 + 20 b1 <= 20
 u2: y - x2 + 20 b2 <= 20
 u3: y + 20 b3 <= 23
 one: b1 + b2 + b3 = 1
Bounds
 x1 <= 10
 x2 <= 10
 y <= 20
Binaries
 b1 b2 b3
End
