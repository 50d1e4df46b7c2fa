// Placeholder until the first stand-in lands.
