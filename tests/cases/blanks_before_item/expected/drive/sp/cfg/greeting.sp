@Info
N1
@
N1
@Tab
N1
