@Welkom bij regel 01 van de groet
@Welkom bij regel 02 van de groet
@Welkom bij regel 03 van de groet
@Welkom bij regel 04 van de groet
@Welkom bij regel 05 van de groet
@Welkom bij regel 06 van de groet
@Welkom bij regel 07 van de groet
oude naam 7
@Welkom bij regel 08 van de groet
@Welkom bij regel 09 van de groet
@Welkom bij regel 10 van de groet
@Welkom bij regel 11 van de groet
@Welkom bij regel 12 van de groet
@Welkom bij regel 13 van de groet
@Welkom bij regel 14 van de groet
oude naam 14
@Welkom bij regel 15 van de groet
@Welkom bij regel 16 van de groet
@Welkom bij regel 17 van de groet
@Welkom bij regel 18 van de groet
@Welkom bij regel 19 van de groet
@Welkom bij regel 20 van de groet
@Welkom bij regel 21 van de groet
oude naam 21
@Welkom bij regel 22 van de groet
@Welkom bij regel 23 van de groet
@Welkom bij regel 24 van de groet
@Welkom bij regel 25 van de groet
@Welkom bij regel 26 van de groet
@Welkom bij regel 27 van de groet
@Welkom bij regel 28 van de groet
oude naam 28
@Welkom bij regel 29 van de groet
@Welkom bij regel 30 van de groet
@Welkom bij regel 31 van de groet
@Welkom bij regel 32 van de groet
@Welkom bij regel 33 van de groet
@Welkom bij regel 34 van de groet
@Welkom bij regel 35 van de groet
oude naam 35
@Welkom bij regel 36 van de groet
@Welkom bij regel 37 van de groet
@Welkom bij regel 38 van de groet
@Welkom bij regel 39 van de groet
@Welkom bij regel 40 van de groet
