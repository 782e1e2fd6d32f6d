/* Component kit script: placeholder. */
