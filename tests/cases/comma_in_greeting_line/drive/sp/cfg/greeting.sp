@Welkom, beller
