export { load, VornError };
