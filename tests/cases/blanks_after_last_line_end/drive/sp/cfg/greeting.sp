@A
@B
  