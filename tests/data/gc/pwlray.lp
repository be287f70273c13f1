\ y = f(x) through (0,0) (1,1) (2,0), x free (rays of slopes 1 and -1);
\ min y + 0.1 x with -3 <= x <= 3 as rows: x = -3, y = -3: -3.3
Minimize
 obj: y + 0.1 x
Subject To
 lo: x >= -3
 hi: x <= 3
Bounds
 x free
 y free
General Constraints
 g: y = PWL ( x ) : (0, 0) (1, 1) (2, 0)
End
