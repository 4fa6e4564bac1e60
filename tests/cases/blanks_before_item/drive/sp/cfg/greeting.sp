   @Info

zie @Info
@
	@Tab  
