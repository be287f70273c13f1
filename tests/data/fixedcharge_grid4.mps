NAME fixedcharge_grid4
ROWS
 N  OBJ
 E  R0      
 E  R1      
 E  R2      
 E  R3      
 E  R4      
 E  R5      
 E  R6      
 E  R7      
 E  R8      
 E  R9      
 E  R10     
 E  R11     
 E  R12     
 E  R13     
 E  R14     
 E  R15     
 E  R16     
 E  R17     
 E  R18     
 E  R19     
 L  R20     
 L  R21     
 L  R22     
 E  R23     
 E  R24     
 E  R25     
 L  R26     
 L  R27     
 L  R28     
 L  R29     
 L  R30     
 L  R31     
 L  R32     
 L  R33     
 L  R34     
 L  R35     
 L  R36     
 L  R37     
 L  R38     
 L  R39     
 L  R40     
 L  R41     
 L  R42     
 L  R43     
 L  R44     
 L  R45     
 L  R46     
 L  R47     
 L  R48     
 L  R49     
 L  R50     
 L  R51     
 L  R52     
 L  R53     
 L  R54     
 L  R55     
 L  R56     
 L  R57     
 L  R58     
 L  R59     
 L  R60     
 L  R61     
 L  R62     
 L  R63     
 L  R64     
 L  R65     
 L  R66     
 L  R67     
 L  R68     
 L  R69     
 L  R70     
 L  R71     
 L  R72     
 L  R73     
 L  R74     
 L  R75     
 L  R76     
 L  R77     
 L  R78     
 L  R79     
 L  R80     
 L  R81     
 L  R82     
 L  R83     
 L  R84     
 L  R85     
 L  R86     
 L  R87     
 L  R88     
 L  R89     
 L  R90     
 L  R91     
 L  R92     
 L  R93     
 L  R94     
 L  R95     
 L  R96     
 L  R97     
 L  R98     
 L  R99     
 L  R100    
 L  R101    
 L  R102    
 L  R103    
 L  R104    
 L  R105    
 L  R106    
 L  R107    
 L  R108    
 L  R109    
 L  R110    
 L  R111    
COLUMNS
    C0        OBJ       5
    C0        R0        1
    C0        R5        -1
    C0        R26       1
    C1        OBJ       3
    C1        R0        -1
    C1        R5        1
    C1        R27       1
    C2        OBJ       3
    C2        R0        1
    C2        R1        -1
    C2        R28       1
    C3        OBJ       4
    C3        R0        -1
    C3        R1        1
    C3        R29       1
    C4        OBJ       5
    C4        R1        1
    C4        R6        -1
    C4        R30       1
    C5        OBJ       3
    C5        R1        -1
    C5        R6        1
    C5        R31       1
    C6        OBJ       5
    C6        R1        1
    C6        R2        -1
    C6        R32       1
    C7        OBJ       4
    C7        R1        -1
    C7        R2        1
    C7        R33       1
    C8        OBJ       2
    C8        R2        1
    C8        R7        -1
    C8        R34       1
    C9        OBJ       1
    C9        R2        -1
    C9        R7        1
    C9        R35       1
    C10       OBJ       5
    C10       R2        1
    C10       R3        -1
    C10       R36       1
    C11       OBJ       5
    C11       R2        -1
    C11       R3        1
    C11       R37       1
    C12       OBJ       4
    C12       R3        1
    C12       R8        -1
    C12       R38       1
    C13       OBJ       5
    C13       R3        -1
    C13       R8        1
    C13       R39       1
    C14       OBJ       5
    C14       R3        1
    C14       R4        -1
    C14       R40       1
    C15       OBJ       1
    C15       R3        -1
    C15       R4        1
    C15       R41       1
    C16       OBJ       2
    C16       R4        1
    C16       R9        -1
    C16       R42       1
    C17       OBJ       4
    C17       R4        -1
    C17       R9        1
    C17       R43       1
    C18       OBJ       2
    C18       R5        1
    C18       R10       -1
    C18       R44       1
    C19       OBJ       5
    C19       R5        -1
    C19       R10       1
    C19       R45       1
    C20       OBJ       3
    C20       R5        1
    C20       R6        -1
    C20       R46       1
    C21       OBJ       2
    C21       R5        -1
    C21       R6        1
    C21       R47       1
    C22       OBJ       5
    C22       R6        1
    C22       R11       -1
    C22       R48       1
    C23       OBJ       1
    C23       R6        -1
    C23       R11       1
    C23       R49       1
    C24       OBJ       5
    C24       R6        1
    C24       R7        -1
    C24       R50       1
    C25       OBJ       2
    C25       R6        -1
    C25       R7        1
    C25       R51       1
    C26       OBJ       5
    C26       R7        1
    C26       R12       -1
    C26       R52       1
    C27       OBJ       1
    C27       R7        -1
    C27       R12       1
    C27       R53       1
    C28       OBJ       4
    C28       R7        1
    C28       R8        -1
    C28       R54       1
    C29       OBJ       4
    C29       R7        -1
    C29       R8        1
    C29       R55       1
    C30       OBJ       5
    C30       R8        1
    C30       R13       -1
    C30       R56       1
    C31       OBJ       5
    C31       R8        -1
    C31       R13       1
    C31       R57       1
    C32       OBJ       1
    C32       R8        1
    C32       R9        -1
    C32       R58       1
    C33       OBJ       1
    C33       R8        -1
    C33       R9        1
    C33       R59       1
    C34       OBJ       1
    C34       R9        1
    C34       R14       -1
    C34       R60       1
    C35       OBJ       2
    C35       R9        -1
    C35       R14       1
    C35       R61       1
    C36       OBJ       5
    C36       R10       1
    C36       R15       -1
    C36       R62       1
    C37       OBJ       4
    C37       R10       -1
    C37       R15       1
    C37       R63       1
    C38       OBJ       2
    C38       R10       1
    C38       R11       -1
    C38       R64       1
    C39       OBJ       3
    C39       R10       -1
    C39       R11       1
    C39       R65       1
    C40       OBJ       4
    C40       R11       1
    C40       R16       -1
    C40       R66       1
    C41       OBJ       2
    C41       R11       -1
    C41       R16       1
    C41       R67       1
    C42       OBJ       2
    C42       R11       1
    C42       R12       -1
    C42       R68       1
    C43       OBJ       1
    C43       R11       -1
    C43       R12       1
    C43       R69       1
    C44       OBJ       5
    C44       R12       1
    C44       R17       -1
    C44       R70       1
    C45       OBJ       1
    C45       R12       -1
    C45       R17       1
    C45       R71       1
    C46       OBJ       2
    C46       R12       1
    C46       R13       -1
    C46       R72       1
    C47       OBJ       5
    C47       R12       -1
    C47       R13       1
    C47       R73       1
    C48       OBJ       5
    C48       R13       1
    C48       R18       -1
    C48       R74       1
    C49       OBJ       2
    C49       R13       -1
    C49       R18       1
    C49       R75       1
    C50       OBJ       2
    C50       R13       1
    C50       R14       -1
    C50       R76       1
    C51       OBJ       2
    C51       R13       -1
    C51       R14       1
    C51       R77       1
    C52       OBJ       3
    C52       R14       1
    C52       R19       -1
    C52       R78       1
    C53       OBJ       3
    C53       R14       -1
    C53       R19       1
    C53       R79       1
    C54       OBJ       4
    C54       R15       1
    C54       R16       -1
    C54       R80       1
    C55       OBJ       5
    C55       R15       -1
    C55       R16       1
    C55       R81       1
    C56       OBJ       5
    C56       R16       1
    C56       R17       -1
    C56       R82       1
    C57       OBJ       4
    C57       R16       -1
    C57       R17       1
    C57       R83       1
    C58       OBJ       3
    C58       R17       1
    C58       R18       -1
    C58       R84       1
    C59       OBJ       3
    C59       R17       -1
    C59       R18       1
    C59       R85       1
    C60       OBJ       2
    C60       R18       1
    C60       R19       -1
    C60       R86       1
    C61       OBJ       2
    C61       R18       -1
    C61       R19       1
    C61       R87       1
    C62       OBJ       3
    C62       R6        -1
    C62       R20       1
    C62       R88       1
    C63       OBJ       1
    C63       R6        -1
    C63       R20       1
    C63       R89       1
    C64       OBJ       1
    C64       R1        -1
    C64       R20       1
    C64       R90       1
    C65       OBJ       1
    C65       R1        -1
    C65       R20       1
    C65       R91       1
    C66       OBJ       2
    C66       R10       -1
    C66       R21       1
    C66       R92       1
    C67       OBJ       1
    C67       R15       -1
    C67       R21       1
    C67       R93       1
    C68       OBJ       3
    C68       R10       -1
    C68       R21       1
    C68       R94       1
    C69       OBJ       2
    C69       R11       -1
    C69       R21       1
    C69       R95       1
    C70       R15       -1
    C70       R22       1
    C70       R96       1
    C71       R5        -1
    C71       R22       1
    C71       R97       1
    C72       OBJ       1
    C72       R6        -1
    C72       R22       1
    C72       R98       1
    C73       OBJ       2
    C73       R15       -1
    C73       R22       1
    C73       R99       1
    C74       OBJ       2
    C74       R19       1
    C74       R23       -1
    C74       R100      1
    C75       R9        1
    C75       R23       -1
    C75       R101      1
    C76       OBJ       1
    C76       R19       1
    C76       R23       -1
    C76       R102      1
    C77       OBJ       2
    C77       R8        1
    C77       R23       -1
    C77       R103      1
    C78       OBJ       3
    C78       R3        1
    C78       R24       -1
    C78       R104      1
    C79       OBJ       1
    C79       R18       1
    C79       R24       -1
    C79       R105      1
    C80       OBJ       2
    C80       R3        1
    C80       R24       -1
    C80       R106      1
    C81       R9        1
    C81       R24       -1
    C81       R107      1
    C82       OBJ       1
    C82       R4        1
    C82       R25       -1
    C82       R108      1
    C83       R9        1
    C83       R25       -1
    C83       R109      1
    C84       OBJ       3
    C84       R8        1
    C84       R25       -1
    C84       R110      1
    C85       OBJ       2
    C85       R18       1
    C85       R25       -1
    C85       R111      1
    MARKER    'MARKER'                 'INTORG'
    C86       OBJ       62
    C86       R26       -14
    C87       OBJ       57
    C87       R27       -14
    C88       OBJ       37
    C88       R28       -14
    C89       OBJ       57
    C89       R29       -14
    C90       OBJ       60
    C90       R30       -14
    C91       OBJ       46
    C91       R31       -14
    C92       OBJ       29
    C92       R32       -14
    C93       OBJ       76
    C93       R33       -14
    C94       OBJ       43
    C94       R34       -14
    C95       OBJ       76
    C95       R35       -14
    C96       OBJ       75
    C96       R36       -5
    C97       OBJ       58
    C97       R37       -6
    C98       OBJ       78
    C98       R38       -5
    C99       OBJ       23
    C99       R39       -14
    C100      OBJ       23
    C100      R40       -14
    C101      OBJ       74
    C101      R41       -14
    C102      OBJ       21
    C102      R42       -14
    C103      OBJ       29
    C103      R43       -6
    C104      OBJ       74
    C104      R44       -14
    C105      OBJ       79
    C105      R45       -14
    C106      OBJ       76
    C106      R46       -14
    C107      OBJ       56
    C107      R47       -14
    C108      OBJ       64
    C108      R48       -4
    C109      OBJ       80
    C109      R49       -2
    C110      OBJ       26
    C110      R50       -14
    C111      OBJ       59
    C111      R51       -14
    C112      OBJ       73
    C112      R52       -4
    C113      OBJ       22
    C113      R53       -2
    C114      OBJ       37
    C114      R54       -2
    C115      OBJ       53
    C115      R55       -6
    C116      OBJ       57
    C116      R56       -14
    C117      OBJ       58
    C117      R57       -14
    C118      OBJ       35
    C118      R58       -3
    C119      OBJ       65
    C119      R59       -14
    C120      OBJ       63
    C120      R60       -5
    C121      OBJ       25
    C121      R61       -14
    C122      OBJ       42
    C122      R62       -14
    C123      OBJ       52
    C123      R63       -14
    C124      OBJ       59
    C124      R64       -14
    C125      OBJ       57
    C125      R65       -14
    C126      OBJ       78
    C126      R66       -2
    C127      OBJ       39
    C127      R67       -14
    C128      OBJ       80
    C128      R68       -5
    C129      OBJ       20
    C129      R69       -3
    C130      OBJ       29
    C130      R70       -14
    C131      OBJ       26
    C131      R71       -14
    C132      OBJ       68
    C132      R72       -14
    C133      OBJ       65
    C133      R73       -14
    C134      OBJ       57
    C134      R74       -14
    C135      OBJ       78
    C135      R75       -5
    C136      OBJ       75
    C136      R76       -3
    C137      OBJ       61
    C137      R77       -4
    C138      OBJ       75
    C138      R78       -4
    C139      OBJ       39
    C139      R79       -14
    C140      OBJ       69
    C140      R80       -14
    C141      OBJ       43
    C141      R81       -6
    C142      OBJ       52
    C142      R82       -14
    C143      OBJ       43
    C143      R83       -14
    C144      OBJ       59
    C144      R84       -3
    C145      OBJ       72
    C145      R85       -14
    C146      OBJ       51
    C146      R86       -3
    C147      OBJ       21
    C147      R87       -14
    C148      OBJ       11
    C148      R88       -7
    C149      OBJ       19
    C149      R89       -7
    C150      OBJ       14
    C150      R90       -7
    C151      OBJ       18
    C151      R91       -7
    C152      OBJ       16
    C152      R92       -7
    C153      OBJ       11
    C153      R93       -7
    C154      OBJ       9
    C154      R94       -7
    C155      OBJ       9
    C155      R95       -7
    C156      OBJ       13
    C156      R96       -7
    C157      OBJ       19
    C157      R97       -7
    C158      OBJ       16
    C158      R98       -7
    C159      OBJ       5
    C159      R99       -7
    C160      OBJ       20
    C160      R100      -5
    C161      OBJ       16
    C161      R101      -5
    C162      OBJ       14
    C162      R102      -5
    C163      OBJ       10
    C163      R103      -5
    C164      OBJ       15
    C164      R104      -3
    C165      OBJ       6
    C165      R105      -3
    C166      OBJ       18
    C166      R106      -3
    C167      OBJ       19
    C167      R107      -3
    C168      OBJ       12
    C168      R108      -6
    C169      OBJ       20
    C169      R109      -6
    C170      OBJ       11
    C170      R110      -6
    C171      OBJ       10
    C171      R111      -6
    MARKER    'MARKER'                 'INTEND'
RHS
    RHS1      R20       7
    RHS1      R21       7
    RHS1      R22       7
    RHS1      R23       -5
    RHS1      R24       -3
    RHS1      R25       -6
BOUNDS
 UP BND1      C0        14
 UP BND1      C1        14
 UP BND1      C2        14
 UP BND1      C3        14
 UP BND1      C4        14
 UP BND1      C5        14
 UP BND1      C6        14
 UP BND1      C7        14
 UP BND1      C8        14
 UP BND1      C9        14
 UP BND1      C10       5
 UP BND1      C11       6
 UP BND1      C13       14
 UP BND1      C14       14
 UP BND1      C15       14
 UP BND1      C16       14
 UP BND1      C17       6
 UP BND1      C18       14
 UP BND1      C19       14
 UP BND1      C20       14
 UP BND1      C21       14
 UP BND1      C24       14
 UP BND1      C25       14
 UP BND1      C27       2
 UP BND1      C30       14
 UP BND1      C31       14
 UP BND1      C32       3
 UP BND1      C33       14
 UP BND1      C34       5
 UP BND1      C35       14
 UP BND1      C36       14
 UP BND1      C37       14
 UP BND1      C38       14
 UP BND1      C39       14
 UP BND1      C40       2
 UP BND1      C41       14
 UP BND1      C42       5
 UP BND1      C43       3
 UP BND1      C44       14
 UP BND1      C45       14
 UP BND1      C46       14
 UP BND1      C47       14
 UP BND1      C48       14
 UP BND1      C50       3
 UP BND1      C52       4
 UP BND1      C53       14
 UP BND1      C54       14
 UP BND1      C55       6
 UP BND1      C56       14
 UP BND1      C57       14
 UP BND1      C58       3
 UP BND1      C59       14
 UP BND1      C60       3
 UP BND1      C61       14
 UP BND1      C62       7
 UP BND1      C63       7
 UP BND1      C64       7
 UP BND1      C65       7
 UP BND1      C66       7
 UP BND1      C67       7
 UP BND1      C68       7
 UP BND1      C69       7
 UP BND1      C70       7
 UP BND1      C71       7
 UP BND1      C72       7
 UP BND1      C73       7
 UP BND1      C74       5
 UP BND1      C75       5
 UP BND1      C76       5
 UP BND1      C77       5
 UP BND1      C78       3
 UP BND1      C79       3
 UP BND1      C80       3
 UP BND1      C81       3
 UP BND1      C82       6
 UP BND1      C83       6
 UP BND1      C84       6
 UP BND1      C85       6
 BV BND1      C86     
 BV BND1      C87     
 BV BND1      C88     
 BV BND1      C89     
 BV BND1      C90     
 BV BND1      C91     
 BV BND1      C92     
 BV BND1      C93     
 BV BND1      C94     
 BV BND1      C95     
 BV BND1      C96     
 BV BND1      C97     
 BV BND1      C98     
 BV BND1      C99     
 BV BND1      C100    
 BV BND1      C101    
 BV BND1      C102    
 BV BND1      C103    
 BV BND1      C104    
 BV BND1      C105    
 BV BND1      C106    
 BV BND1      C107    
 BV BND1      C108    
 BV BND1      C109    
 BV BND1      C110    
 BV BND1      C111    
 BV BND1      C112    
 BV BND1      C113    
 BV BND1      C114    
 BV BND1      C115    
 BV BND1      C116    
 BV BND1      C117    
 BV BND1      C118    
 BV BND1      C119    
 BV BND1      C120    
 BV BND1      C121    
 BV BND1      C122    
 BV BND1      C123    
 BV BND1      C124    
 BV BND1      C125    
 BV BND1      C126    
 BV BND1      C127    
 BV BND1      C128    
 BV BND1      C129    
 BV BND1      C130    
 BV BND1      C131    
 BV BND1      C132    
 BV BND1      C133    
 BV BND1      C134    
 BV BND1      C135    
 BV BND1      C136    
 BV BND1      C137    
 BV BND1      C138    
 BV BND1      C139    
 BV BND1      C140    
 BV BND1      C141    
 BV BND1      C142    
 BV BND1      C143    
 BV BND1      C144    
 BV BND1      C145    
 BV BND1      C146    
 BV BND1      C147    
 BV BND1      C148    
 BV BND1      C149    
 BV BND1      C150    
 BV BND1      C151    
 BV BND1      C152    
 BV BND1      C153    
 BV BND1      C154    
 BV BND1      C155    
 BV BND1      C156    
 BV BND1      C157    
 BV BND1      C158    
 BV BND1      C159    
 BV BND1      C160    
 BV BND1      C161    
 BV BND1      C162    
 BV BND1      C163    
 BV BND1      C164    
 BV BND1      C165    
 BV BND1      C166    
 BV BND1      C167    
 BV BND1      C168    
 BV BND1      C169    
 BV BND1      C170    
 BV BND1      C171    
ENDATA
