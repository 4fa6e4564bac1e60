@A
N1
