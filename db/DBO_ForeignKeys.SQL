/* Foreign keys of the RDX database, created after the constant catalogs are loaded. */
