* A bakery plans one day's batches of bread, cake and muffins to earn the
* most. Each batch uses flour (kg), oven hours and sugar (kg); the market
* takes at most 40 batches of bread.
*   maximize   4 bread + 6 cake + 5 muffin
*   flour:     2 bread + 3 cake + 1 muffin <= 120
*   oven:      1 bread + 2 cake + 2 muffin <=  90
*   sugar:               1 cake + 2 muffin <=  40
*   0 <= bread <= 40, cake >= 0, muffin >= 0
* Optimum 288 at bread = 40, cake = 8, muffin = 16 (2 oven hours unused).
NAME          BAKERY
OBJSENSE
    MAX
ROWS
 N  profit
 L  flour
 L  oven
 L  sugar
COLUMNS
    bread     profit    4              flour     2
    bread     oven      1
    cake      profit    6              flour     3
    cake      oven      2              sugar     1
    muffin    profit    5              flour     1
    muffin    oven      2              sugar     2
RHS
    RHS       flour     120            oven      90
    RHS       sugar     40
BOUNDS
 UP BND       bread     40
ENDATA
