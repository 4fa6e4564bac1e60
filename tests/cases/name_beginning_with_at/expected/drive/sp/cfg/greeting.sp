@A
@Gast
Piet
@Gast
@Gast
Piet
