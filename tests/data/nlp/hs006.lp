\ HS006: f* = 0 at x* = (1, 1)
\ min (1 - x1)^2  s.t.  10 (x2 - x1^2) = 0
Minimize
 obj: f
Subject To
 c1: 10 x2 - [ 10 x1 ^ 2 ] = 0
Bounds
 x1 free
 x2 free
 -inf <= f <= inf
General Constraints
 fobj: ( FuncNonlinear=-2 ) f = NL : ( SQUARE , 0 , -1 ) ( MINUS , 0 , 0 ) ( CONSTANT , 1 , 1 )
  ( VARIABLE , x1 , 1 )
End
