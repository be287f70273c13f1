\ y = f(x) through (0,0) (1,0) (1,1) (2,1), a jump at x = 1; min x + y with
\ y >= 0.5: only the upper branch serves, at x = 1: 2
Minimize
 obj: x + y
Subject To
 c1: y >= 0.5
Bounds
 x <= 2
 -10 <= y <= 10
General Constraints
 g: y = PWL ( x ) : (0, 0) (1, 0) (1, 1) (2, 1)
End
