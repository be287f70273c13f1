\ y = min(x1, x2, 5): y below every term, at some term (M = 40)
Maximize
 obj: y
Subject To
 c1: x1 + x2 <= 7
 u1: y - x1 <= 0
 u2: y - x2 <= 0
 u3: y <= 5
 l1: y - x1 - 40 b1 >= -40
 l2: y - x2 - 40 b2 >= -40
 l3: y - 40 b3 >= -35
 one: b1 + b2 + b3 = 1
Bounds
 x1 <= 10
 x2 <= 10
 -20 <= y <= 20
Binaries
 b1 b2 b3
End
