// The package as an ES module: import { load, TarvenError } from "tarven".
// The module is tarven.js, shared with require() and with pages, so both
// ways of loading give the same library.
import tarven from "./tarven.js";

export const { load, TarvenError } = tarven;
