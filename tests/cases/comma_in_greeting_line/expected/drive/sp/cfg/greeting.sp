@Welkom
N1
