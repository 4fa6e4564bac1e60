@A
x
@B
