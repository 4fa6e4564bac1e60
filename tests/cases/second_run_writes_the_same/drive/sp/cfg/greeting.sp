@A
N1
N2
@B
N1
N2
