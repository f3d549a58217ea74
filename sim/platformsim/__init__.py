"""The platform simulator as a package: one module per concern.

    certificates  the throwaway CA and the server certificate (openssl command)
    common        helpers shared by every site: parsing, JSON text, small pages
    routing       the route table and its @route decorator
    state         what the platform remembers: sessions, applied offers, faults,
                  config keys, the request log
    control       the /__sim/ control interface and the fault kinds
    server        the HTTPS request handler, the server and the CONNECT proxy
    account       the mobile login page and the account home page
    clienttests   /test/ endpoints for testing the HTTP client itself
    hostile       /test/hostile/ answers that break HTTP's framing, written as raw bytes
    categories    the trial centre's category table
    catalogue     the seeded offer catalogue and its query lookups
    trialcentre   the search API, the applied-offers pages and their test data
    offerpage     the trial offer's page (/item.htm)
    offerpictures the offer pictures (/pic/) from pictures/, drawn once by sim/make_pictures.py
    gateway       the H5 API gateway: signed follow-shop and application calls
    main          command line, start-up and shutdown

A site module registers its routes with @route (or @route_prefix for a family
of paths) when it is imported; main.SITES lists the modules to import.
"""
