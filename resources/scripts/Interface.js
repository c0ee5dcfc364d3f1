Content.makeFrontInterface(600, 400);
