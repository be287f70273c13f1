\ y = max |x_i|: the largest of four terms, selected by binaries (M = 20)
Minimize
 obj: y
Subject To
 c1: x1 + x2 >= 3
 l1: y - x1 >= 0
 l2: y + x1 >= 0
 l3: y - x2 >= 0
 l4: y + x2 >= 0
 u1: y - x1 + 20 b1 <= 20
 u2: y + x1 + 20 b2 <= 20
 u3: y - x2 + 20 b3 <= 20
 u4: y + x2 + 20 b4 <= 20
 one: b1 + b2 + b3 + b4 = 1
Bounds
 -5 <= x1 <= 5
 -5 <= x2 <= 5
Binaries
 b1 b2 b3 b4
End
