\ y = exp(x) on [0, 1] in pieces of 0.25, min y - 2 x
Minimize
 obj: - 2.0 x + 1.0 y
Bounds
 0.0 <= x <= 1.0
 y free
General Constraints
 g: ( FuncNonlinear=0 FuncPieces=1 FuncPieceLength=0.25 ) y = EXP ( x )
End
