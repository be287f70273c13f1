\ The hat through (0,0) (1,1) (2,0) over x in [0, 2], for reading back its MIP form
Maximize
 obj: y - 0.3 x
Subject To
 c: x + w >= 0.5
Bounds
 x <= 2
 w <= 1
 -5 <= y <= 5
General Constraints
 g: y = PWL ( x ) : (0, 0) (1, 1) (2, 0)
End
