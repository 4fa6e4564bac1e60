@A
@Gast
Piet
