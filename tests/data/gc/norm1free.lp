\ y = |x1| + |x2| with y in nothing else; min x1 - x2, x1 - x2 >= -4,
\ x in [-3, 3]: -4 on the segment x1 - x2 = -4 (y = |x1| + |x2|)
Minimize
 obj: x1 - x2
Subject To
 c1: x1 - x2 >= -4
Bounds
 -3 <= x1 <= 3
 -3 <= x2 <= 3
 y free
General Constraints
 g: y = NORM ( 1 ) ( x1 , x2 )
End
