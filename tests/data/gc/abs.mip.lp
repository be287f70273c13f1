\ y = |z| by a sign binary (M = 20)
Maximize
 obj: y
Subject To
 c1: x - z = 0
 l1: y - z >= 0
 l2: y + z >= 0
 u1: y - z - 20 b <= 0
 u2: y + z + 20 b <= 20
Bounds
 -4 <= x <= 2
 -10 <= z <= 10
 y <= 10
Binaries
 b
End
