\ y = sin(x) on [0, 6] in pieces of 0.1, min y
Minimize
 obj: 1.0 y
Bounds
 0.0 <= x <= 6.0
 y free
General Constraints
 g: ( FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.1 ) y = SIN ( x )
End
