\ HS007: f* = -sqrt(3) = -1.7320508075688772 at x* = (0, sqrt(3)) = (0, 1.7320508075688772)
\ min ln(1 + x1^2) - x2  s.t.  (1 + x1^2)^2 + x2^2 - 4 = 0
Minimize
 obj: f - x2
Bounds
 x1 free
 x2 free
 -inf <= f <= inf
 g1 = 4
General Constraints
 fobj: ( FuncNonlinear=-2 ) f = NL : ( LOG , 0 , -1 ) ( PLUS , 0 , 0 ) ( CONSTANT , 1 , 1 )
  ( SQUARE , 0 , 1 ) ( VARIABLE , x1 , 3 )
 c1: ( FuncNonlinear=-2 ) g1 = NL : ( PLUS , 0 , -1 ) ( SQUARE , 0 , 0 ) ( PLUS , 0 , 1 )
  ( CONSTANT , 1 , 2 ) ( SQUARE , 0 , 2 ) ( VARIABLE , x1 , 4 ) ( SQUARE , 0 , 0 ) ( VARIABLE , x2 , 6 )
End
