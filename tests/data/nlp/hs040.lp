\ HS040: f* = -0.25 at x* = (2^(-1/3), 2^(-1/2), 2^(-11/12), 2^(-1/4))
\     = (0.7937005259840998, 0.7071067811865476, 0.5297315471796477, 0.8408964152537145)
\ min -x1 x2 x3 x4  s.t.  x1^3 + x2^2 - 1 = 0,  x1^2 x4 - x3 = 0,  x4^2 - x2 = 0
Minimize
 obj: - p
Subject To
 c2: d - x3 = 0
 c3: - x2 + [ x4 ^ 2 ] = 0
Bounds
 x1 free
 x2 free
 x3 free
 x4 free
 -inf <= p <= inf
 g1 = 1
 -inf <= d <= inf
General Constraints
 fobj: ( FuncNonlinear=-2 ) p = NL : ( MULTIPLY , 0 , -1 ) ( VARIABLE , x1 , 0 ) ( VARIABLE , x2 , 0 )
  ( VARIABLE , x3 , 0 ) ( VARIABLE , x4 , 0 )
 c1: ( FuncNonlinear=-2 ) g1 = NL : ( PLUS , 0 , -1 ) ( POW , 0 , 0 ) ( VARIABLE , x1 , 1 )
  ( CONSTANT , 3 , 1 ) ( SQUARE , 0 , 0 ) ( VARIABLE , x2 , 4 )
 c2d: ( FuncNonlinear=-2 ) d = NL : ( MULTIPLY , 0 , -1 ) ( SQUARE , 0 , 0 ) ( VARIABLE , x1 , 1 )
  ( VARIABLE , x4 , 0 )
End
