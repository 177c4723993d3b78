/* Generators of the RDX database. A table's id generator is named
   GEN_<TABLE>_ID, so that GENERATOR_RESET and the loading of constant catalogs
   find it by the table name. */
