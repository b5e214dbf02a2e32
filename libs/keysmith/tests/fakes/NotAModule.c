/* A shared object without C_GetFunctionList. */
int not_a_pkcs11_module(void)
{
    return 0;
}
