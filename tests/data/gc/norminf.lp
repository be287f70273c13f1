\ y = max(|x1|, |x2|), min y, x1 + x2 >= 3, x in [-5, 5]: 1.5
Minimize
 obj: y
Subject To
 c1: x1 + x2 >= 3
Bounds
 -5 <= x1 <= 5
 -5 <= x2 <= 5
General Constraints
 g: y = NORM ( Inf ) ( x1 , x2 )
End
