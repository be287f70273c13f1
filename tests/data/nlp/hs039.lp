\ HS039: f* = -1 at x* = (1, 1, 0, 0)
\ min -x1  s.t.  x2 - x1^3 - x3^2 = 0,  x1^2 - x2 - x4^2 = 0
Minimize
 obj: - x1
Subject To
 c2: - x2 + [ x1 ^ 2 - x4 ^ 2 ] = 0
Bounds
 x1 free
 x2 free
 x3 free
 x4 free
 g1 = 0
General Constraints
 c1: ( FuncNonlinear=-2 ) g1 = NL : ( MINUS , 0 , -1 ) ( VARIABLE , x2 , 0 ) ( PLUS , 0 , 0 )
  ( POW , 0 , 2 ) ( VARIABLE , x1 , 3 ) ( CONSTANT , 3 , 3 ) ( SQUARE , 0 , 2 ) ( VARIABLE , x3 , 6 )
End
