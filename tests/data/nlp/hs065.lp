\ HS065: f* = 0.9535288567 at x* = (3.650461821, 3.65046168, 4.6204170507)
\     (to 16 digits (3.650461725213036, 3.650461725213036, 4.620417555320009), f = 0.9535288568047828)
\ min (x1 - x2)^2 + (x1 + x2 - 10)^2 / 9 + (x3 - 5)^2
\     s.t.  48 - x1^2 - x2^2 - x3^2 >= 0,  -4.5 <= x1 <= 4.5,  -4.5 <= x2 <= 4.5,  -5 <= x3 <= 5
Minimize
 obj: f
Subject To
 c1: [ x1 ^ 2 + x2 ^ 2 + x3 ^ 2 ] <= 48
Bounds
 -4.5 <= x1 <= 4.5
 -4.5 <= x2 <= 4.5
 -5 <= x3 <= 5
 -inf <= f <= inf
General Constraints
 fobj: ( FuncNonlinear=-2 ) f = NL : ( PLUS , 0 , -1 ) ( SQUARE , 0 , 0 ) ( MINUS , 0 , 1 )
  ( VARIABLE , x1 , 2 ) ( VARIABLE , x2 , 2 ) ( DIVIDE , 0 , 0 ) ( SQUARE , 0 , 5 ) ( MINUS , 0 , 6 )
  ( PLUS , 0 , 7 ) ( VARIABLE , x1 , 8 ) ( VARIABLE , x2 , 8 ) ( CONSTANT , 10 , 7 ) ( CONSTANT , 9 , 5 )
  ( SQUARE , 0 , 0 ) ( MINUS , 0 , 13 ) ( VARIABLE , x3 , 14 ) ( CONSTANT , 5 , 14 )
End
