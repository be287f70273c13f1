\ y = max(x1, x2) with y in nothing else: the constraint is dropped and
\ postsolve sets y; min x1 + 2 x2, x1 + x2 >= 3: 3 at x1 = 3 (y = 3)
Minimize
 obj: x1 + 2 x2
Subject To
 c1: x1 + x2 >= 3
Bounds
 x1 <= 5
 x2 <= 5
 y free
General Constraints
 g: y = MAX ( x1 , x2 )
End
