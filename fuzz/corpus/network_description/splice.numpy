vantor:ctx_linear none 3 0 5 2
